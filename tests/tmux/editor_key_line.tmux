# The key line on row 25: digits bright white on black, labels black on
# white; Alt-Z hides it and shows it again.
start 80 25
wait_row 1 "QUELM Version 2.20"
line='1LIST   2RUN←   3AUTO←  4RENUM← 5DIR←   6EDIT   7CON←   8LOAD " 9FIND " 0SEL CON'
wait_row 25 "$line"
coloured=$(screen_colours | sed -n 25p)
case "$coloured" in
  $'\e[97m1\e[30m\e[47mLIST   \e[97m\e[40m2'*) ;;
  *) fail "key line colours: $(printf '%s' "$coloured" | cat -v)" ;;
esac
keys M-z
wait_row 25 ""
keys M-z
wait_row 25 "$line"
