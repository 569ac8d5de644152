# Output shows while a program computes on after it, with no key wait.
start 80 25
wait_row 1 "QUELM Version 2.20"
for line in '10 print "computing"' '20 repeat' '30 until 1=0' 'run'; do
  type_text "$line"
  keys Enter
done
wait_text "computing"
keys C-c
wait_text "Break at 0030"
