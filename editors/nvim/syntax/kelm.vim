" kelm sources: the statement forms a line can take, without the language server (whose
" diagnostics and hovers come on top). Keywords, mnemonics and macro names ignore case.
if exists('b:current_syntax')
  finish
endif
syntax case ignore

syntax match kelmParam /?[0-9]/ contained
syntax match kelmParamHere /?[0-9]/
syntax match kelmNoWarn /kelm:\s*no-warn\>[-a-z, \t]*/ contained
syntax match kelmComment /;.*$/ contains=kelmParam,kelmNoWarn

syntax match kelmLabel /^\s*\zs[A-Za-z_.?@$][A-Za-z0-9_$.?@]*\ze:/ nextgroup=kelmColon
syntax match kelmColon /::\=/ contained
syntax match kelmMacroName /^[A-Za-z_.?@$][A-Za-z0-9_$.?@]*\ze\s\+macro\>/
syntax match kelmSymbolName /^\s*\zs[A-Za-z_.?@$][A-Za-z0-9_$.?@]*\ze\s\+\(equ\|set\)\>/

syntax keyword kelmDirective db dw dl df ds set equ end include binclude
syntax match kelmDirective /\$\(date_time\|line\|module\)\>/
syntax keyword kelmConditional if elseif else endif ifdef ifndef ifb ifnb
syntax keyword kelmMacro macro endm

" literals: every one begins with a decimal digit and its last letter says its base
syntax match kelmNumber /\<\d\+\>/
syntax match kelmNumber /\<\d[0-9a-f]*h\>/
syntax match kelmNumber /\<[0-7]\+[oq]\>/
syntax match kelmNumber /\<[01]\+b\>/
syntax match kelmNumber /\<\d[0-9a-f.]*r\>/
syntax match kelmLocal /@\d\+\>/

" a ; ends the statement even inside a string; a character constant may be one
syntax match kelmEscape /\\[nrt\\]/ contained
syntax region kelmString start=/'/ skip=/''/ end=/'/ end=/\ze;/ end=/$/ oneline contains=kelmParam,kelmEscape
syntax region kelmString start=/"/ skip=/""/ end=/"/ end=/\ze;/ end=/$/ oneline contains=kelmParam,kelmEscape
syntax match kelmChar /'.'\|"."/

highlight default link kelmComment Comment
highlight default link kelmNoWarn SpecialComment
highlight default link kelmLabel Label
highlight default link kelmColon Delimiter
highlight default link kelmMacroName Function
highlight default link kelmSymbolName Identifier
highlight default link kelmDirective PreProc
highlight default link kelmConditional PreCondit
highlight default link kelmMacro Macro
highlight default link kelmNumber Number
highlight default link kelmLocal Identifier
highlight default link kelmString String
highlight default link kelmEscape SpecialChar
highlight default link kelmChar Character
highlight default link kelmParam Special
highlight default link kelmParamHere Special

let b:current_syntax = 'kelm'
