1
Room
1
13
Scene
P
16
Begin functions
End functions
0
0
0
0
0
