# Ctrl-C, the terminal's break key, and SIGINT stop an endless loop at once;
# keys typed while it runs are taken by the keyboard meanwhile.
for how in key signal; do
  start 80 25
  wait_row 1 "QUELM Version 2.20"
  type_text '10 repeat'
  keys Enter
  type_text '20 until 1=0'
  keys Enter
  type_text 'run'
  keys Enter
  wait_text "run"
  type_text 'abc'
  if [ "$how" = key ]; then keys C-c; else kill -INT "$(quelm_pid)"; fi
  wait_text "Break at 0020"
  stop
done
