n = @N@
s = 0
for i = 1, n do
  s = (s + i * 7) % 1000003
end
print(s)
