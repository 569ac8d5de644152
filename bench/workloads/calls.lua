function inner(t, v)
  return (t + v) % 65521
end
function outer(t, k)
  t = inner(t, k)
  t = inner(t, k * 2)
  return t
end
t = 0
for i = 1, @N@ do
  t = outer(t, i)
end
print(t)
