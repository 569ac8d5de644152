# Ctrl-C stopping an endless loop, several times in a row: the break report
# is a line end, "Break at nnnn" and two line ends, so each run leaves the
# same rows (run, the program's output, a blank row, the report, a blank
# row) and the next prompt row is the one after them, with nothing more.
break_row_is() { [[ "$(row "$1")" =~ ^Break\ at\ 00[0-9]0$ ]]; }
# breaks FIRST_ROW: three runs stopped by Ctrl-C, from the prompt row FIRST_ROW.
breaks() {
  local r
  for r in $1 $(($1 + 5)) $(($1 + 10)); do
    type_text 'run'
    keys Enter
    wait_row "$((r + 1))" "go"
    keys C-c
    poll break_row_is "$((r + 3))" || fail "row $((r + 3)) should hold the break report (run at row $r)"
    wait_settled
    expect_eq "$(row "$r")" "run" "row $r"
    expect_eq "$(row "$((r + 2))")" "" "row $((r + 2))"
    expect_eq "$(row "$((r + 4))")" "" "row $((r + 4))"
    expect_eq "$(row "$((r + 5))")" "" "row $((r + 5))"
    wait_cursor 1 "$((r + 5))"
  done
}
start 80 25
wait_row 1 "QUELM Version 2.20"
# A GOTO loop.
type_text '10 print "go"'; keys Enter
type_text '20 top:'; keys Enter
type_text '30 x:=1'; keys Enter
type_text '40 goto top'; keys Enter
wait_row 6 "0040 GOTO top"
breaks 7
# A WHILE TRUE loop.
type_text 'new'; keys Enter
type_text 'page'; keys Enter
wait_cursor 1 1
type_text '10 print "go"'; keys Enter
type_text '20 while true'; keys Enter
type_text '30 x:=1'; keys Enter
type_text '40 endwhile'; keys Enter
wait_row 4 "0040 ENDWHILE"
breaks 5
for r in $(seq 21 24); do expect_eq "$(row "$r")" "" "row $r"; done
stop
