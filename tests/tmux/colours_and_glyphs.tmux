# ESC "b" sets the background (PC 1 is blue: SGR 44); ESC makes a control
# character visible; code page 437 glyphs arrive as UTF-8.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text 'print chr$(27)+"b"+chr$(1)+"X"'
keys Enter
wait_row 4 "X"
screen_colours | sed -n 4p | grep -qF $'\e[44mX' || fail "X should be on blue: $(screen_colours | sed -n 4p | cat -v)"
type_text 'print chr$(27)+chr$(1)+chr$(26)+chr$(176)'
keys Enter
wait_row 6 "☺→░"
