local x = 0.0
for i = 1, @N@ do
  x = x * 0.999 + (i % 7) / 3.0
end
print(math.floor(x * 1000))
