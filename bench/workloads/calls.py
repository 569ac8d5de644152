def inner(t, v):
    return (t + v) % 65521
def outer(t, k):
    t = inner(t, k)
    t = inner(t, k * 2)
    return t
def main():
    t = 0
    for i in range(1, @N@ + 1):
        t = outer(t, i)
    print(t)
main()
