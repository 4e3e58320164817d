Version: 3
2
Kitchen
1
11
Lamp é€
A
1
Images\A1_On.bmp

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
 2.60763888888889E-0001
 9.37500000000000E-0001
 2.91666666666667E-0001
 9.99988425925926E-0001
2
0
B
2
7
6
0
TRUE
 0.00000000000000E+0000
C
3
7
0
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
