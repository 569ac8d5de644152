# Below 80 x 25: a plain message with the size needed and found, exit code
# 2, the terminal untouched.
for size in "79 25" "80 24"; do
  set -- $size
  start "$1" "$2"
  wait_exit
  expect_exit_code 2
  expect_terminal_restored
  wait_text "QUELM needs a terminal of at least 80 x 25 characters; this one has $1 x $2."
  stop
done
