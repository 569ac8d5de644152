# Standard input redirected with the screen on the terminal: the session
# runs from the file, then the terminal takes over.
{
  echo "cd '$WORK'"
  printf 'print 1\n10 input a\n20 print a*3\nrun\n5\n' > "$WORK/script.txt"
  echo "stty -g > '$WORK/stty.before'"
  echo "'$QUELM' /N < '$WORK/script.txt'"
  echo "echo \$? > '$WORK/rc.tmp'; stty -g > '$WORK/stty.after'; mv '$WORK/rc.tmp' '$WORK/rc'"
  echo "exec sleep 3600"
} > "$WORK/run.sh"
tm start-server \; set -g escape-time 0 \; set -g status off \; new-session -d -s t -x 80 -y 25 "sh '$WORK/run.sh'"
wait_text "15"
screen | head -12
type_text 'print 2+2'; keys Enter
wait_text "4"
type_text 'bye'; keys Enter
wait_exit
expect_terminal_restored
