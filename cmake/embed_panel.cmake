# Turns the panel fragment (an .html file with CR LF line ends) into a
# string table entry, byte for byte: cmake -DIN=... -DOUT=... -DID=KESTRIN_PANEL -P
# (the id's name, which the .rc that includes it knows from resource_ids.h).
# Read as hex: a text read would lose the CRs.
file(READ "${IN}" hex HEX)
string(REGEX MATCHALL ".." bytes "${hex}")
set(text "")
foreach(byte IN LISTS bytes)
  math(EXPR code "0x${byte}")
  if(code EQUAL 34)
    string(APPEND text "\"\"")
  elseif(code EQUAL 92)
    string(APPEND text "\\\\")
  elseif(code GREATER_EQUAL 32 AND code LESS 127)
    string(ASCII ${code} char)
    string(APPEND text "${char}")
  else()
    # Three-digit octal: a hex escape would run on into following digits.
    math(EXPR d1 "${code} / 64")
    math(EXPR d2 "(${code} % 64) / 8")
    math(EXPR d3 "${code} % 8")
    string(APPEND text "\\${d1}${d2}${d3}")
  endif()
endforeach()
file(WRITE "${OUT}.tmp" "STRINGTABLE\nBEGIN\n  ${ID} \"${text}\"\nEND\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")
