# Keys arrive while a program runs: INKEY$ finds them in the key buffer.
start 80 25
wait_row 1 "QUELM Version 2.20"
for line in '10 repeat' '20 a$:=inkey$' '30 until a$<>""' '40 print ord(a$);len(a$)' 'run'; do
  type_text "$line"
  keys Enter
done
wait_text "run"
type_text 'x'
wait_text "120 1"
wait_text "Ready"
type_text 'run'
keys Enter
keys Up
wait_text "0 2"
