# Resizing redraws the screen; too small a terminal shows a notice while the
# system runs on; back at 80 x 25 the capture is as it was.
start 80 25
wait_row 1 "QUELM Version 2.20"
type_text 'print 1+2'
keys Enter
wait_row 4 "3"
before=$(screen)
resize 100 30
wait_row 4 "3"
resize 80 25
wait_row 4 "3"
expect_eq "$(screen)" "$before" "capture after 100 x 30 and back"
resize 60 20
wait_text "Terminal too small: 80 x 25 needed, 60 x 20 found"
resize 80 25
wait_row 4 "3"
expect_eq "$(screen)" "$before" "capture after 60 x 20 and back"
type_text 'print 4'
keys Enter
wait_row 6 "4"
