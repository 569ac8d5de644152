def main():
    n = @N@
    s = ""
    c = 0
    for i in range(1, n + 1):
        s = s + chr(65 + i % 26)
        if len(s) >= 60:
            c = (c + ord(s[29])) % 65521
            s = s[10:]
    print(c + len(s))
main()
