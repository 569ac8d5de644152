n = @N@
s = 0
for i = 1, n do
  s = (s + i * 7) % 65521
end
print(s)
