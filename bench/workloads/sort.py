def main():
    n = @N@
    a = [0] * (n + 2)
    x = 1
    for i in range(1, n + 1):
        x = (x * 75 + 74) % 65537
        a[i] = x
    for i in range(n - 1, 0, -1):
        for j in range(1, i + 1):
            if a[j] > a[j + 1]:
                a[j], a[j + 1] = a[j + 1], a[j]
    c = 0
    for i in range(1, n + 1):
        c = (c + a[i] * (i % 1000)) % 65521
    print(c)
main()
