# The BIOS, retrace and direct output methods and the default give the same
# screen, colours included.
captures=()
for switch in /B /R /Q ""; do
  # The hardware cursor: no blinking cell to catch in a capture.
  if [ -n "$switch" ]; then start 80 25 /H "$switch"; else start 80 25 /H; fi
  wait_row 1 "QUELM Version 2.20"
  type_text 'print chr$(27)+"b"+chr$(4)+"red"+chr$(16)+"bright"'
  keys Enter
  wait_text "redbright"
  type_text 'print "'
  type_text "$(printf 'w%.0s' $(seq 90))"
  type_text '"'
  keys Enter
  type_text 'print "end"'
  keys Enter
  wait_text "end"
  wait_settled
  captures+=("$(screen_colours)")
  stop
done
for c in "${captures[@]}"; do expect_eq "$c" "${captures[0]}" "capture of one method"; done
