def main():
    n = @N@
    s = 0
    for i in range(1, n + 1):
        s = (s + i * 7) % 65521
    print(s)
main()
