Version: 7
2
Kitchen
1
11
Lamp é€
A
1
2
Images\A1_On.bmp

0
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
1
-40
62
1
0
0
1
0
1
 2.60416666666667E-0001
 9.38182870370370E-0001
 2.91666666666667E-0001
 9.99988425925926E-0001
2
0
0
1
B
2
7
6
0
3
TRUE
 0.00000000000000E+0000
C
3
7
0
50
0
FALSE
 3.47222222222222E-0003
0
1
1
0
Hall
2
13
Scene
B
2
0


1
Begin functions
End functions
0
0
0
1
0
0
0
1
0
1
Fan
C
3
0


1
Begin functions
End functions
0
0
0
1
0
0
0
1
0
