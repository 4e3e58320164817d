2
Kitchen
1
11
Lamp é€
A
1
Begin functions
0
6
End functions
1
 4.53510000000000E+0004
 4.56570000000000E+0004
1
2
 2.70833333333333E-0001
 0.00000000000000E+0000
 0.00000000000000E+0000
 1.04166666666667E-0002
0
1
1
-40
62
1
0
0
1
2
0
B
2
2
0
TRUE
 0.00000000000000E+0000
C
3
10
50
FALSE
 3.47222222222222E-0003
0
1
Hall
2
13
Scene
B
2
Begin functions
End functions
0
0
0
0
0
1
Fan
C
3
Begin functions
End functions
0
0
0
0
0
