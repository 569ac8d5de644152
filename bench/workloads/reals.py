import math
def main():
    x = 0.0
    for i in range(1, @N@ + 1):
        x = x * 0.999 + (i % 7) / 3.0
    print(math.floor(x * 1000))
main()
