; a run that ends early over a longer listing of an earlier run leaves only its own lines
 LDI 1
 HALT
