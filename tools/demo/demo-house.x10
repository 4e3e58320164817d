Version: 7
4
Living room
4
7
Reading lamp
A
1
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
7
Ceiling light
A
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
Television
A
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
55
Wall socket
A
4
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
Kitchen
3
1
Coffee maker
A
5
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
7
Worktop light
A
6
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
51
Shutter
A
7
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
Bedroom
2
7
Bedside lamp
A
8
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
Heater
A
9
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
Garden
3
1
Fountain pump
A
10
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
7
Path lights
A
11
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
13
Good night
A
12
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
