; a mnemonic may hold any printable character, "~" too; its operand follows it
 LD~ 5
 NOP
 END
