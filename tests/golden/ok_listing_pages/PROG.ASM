; comment line 1
; comment line 2
; comment line 3
; comment line 4
; comment line 5
; comment line 6
; comment line 7
; comment line 8
; comment line 9
 LDI 10
; comment line 11
; comment line 12
; comment line 13
; comment line 14
; comment line 15
; comment line 16
; comment line 17
; comment line 18
; comment line 19
 LDI 20
; comment line 21
; comment line 22
; comment line 23
; comment line 24
; comment line 25
; comment line 26
; comment line 27
; comment line 28
; comment line 29
 LDI 30
; comment line 31
; comment line 32
; comment line 33
; comment line 34
; comment line 35
; comment line 36
; comment line 37
; comment line 38
; comment line 39
 LDI 40
; comment line 41
; comment line 42
; comment line 43
; comment line 44
; comment line 45
; comment line 46
; comment line 47
; comment line 48
; comment line 49
 LDI 50
; comment line 51
; comment line 52
; comment line 53
; comment line 54
; comment line 55
; comment line 56
; comment line 57
; comment line 58
; comment line 59
 LDI 60
; comment line 61
; comment line 62
; comment line 63
; comment line 64
; comment line 65
; comment line 66
; comment line 67
; comment line 68
; comment line 69
 LDI 70
; comment line 71
; comment line 72
; comment line 73
; comment line 74
; comment line 75
; comment line 76
; comment line 77
; comment line 78
; comment line 79
 LDI 80
; comment line 81
; comment line 82
; comment line 83
; comment line 84
; comment line 85
; comment line 86
; comment line 87
; comment line 88
; comment line 89
 LDI 90
; comment line 91
; comment line 92
; comment line 93
; comment line 94
; comment line 95
; comment line 96
; comment line 97
; comment line 98
; comment line 99
 LDI 100
; comment line 101
; comment line 102
; comment line 103
; comment line 104
; comment line 105
; comment line 106
; comment line 107
; comment line 108
; comment line 109
 LDI 110
; comment line 111
; comment line 112
; comment line 113
; comment line 114
; comment line 115
; comment line 116
; comment line 117
; comment line 118
; comment line 119
 LDI 120
; comment line 121
; comment line 122
; comment line 123
; comment line 124
; comment line 125
; comment line 126
; comment line 127
; comment line 128
 END
