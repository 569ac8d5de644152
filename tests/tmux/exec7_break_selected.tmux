# With output selected into a file, the break message, a report and Ready
# are shown on the screen, not written into the file.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text 'select output "f"'
keys Enter
type_text '10 repeat'
keys Enter
type_text '20 print "x",'
keys Enter
type_text '30 until 1=0'
keys Enter
type_text 'run'
keys Enter
wait_text "run"
keys C-c
wait_text "Break at 00"
type_text 'print 1/0'
keys Enter
wait_text "Division by zero"
type_text 'select "con:"'
keys Enter
type_text 'print "done"'
keys Enter
wait_text "done"
has_text "xxx" && fail "the program's output should be in the file"
grep -q "xxx" "$WORK/F.DAT" || fail "F.DAT should hold the program's output"
grep -qE "Break|Division|Ready" "$WORK/F.DAT" && fail "F.DAT should hold no message"
stop
