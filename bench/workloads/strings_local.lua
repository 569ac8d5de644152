local n = @N@
local s = ""
local c = 0
for i = 1, n do
  s = s .. string.char(65 + i % 26)
  if #s >= 60 then
    c = (c + string.byte(s, 30)) % 65521
    s = string.sub(s, 11)
  end
end
print(c + #s)
