// Entry of the interactive system.
int main() { return 2; }
