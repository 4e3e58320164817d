Version: 7
0
