// Process entry: picks the process mode and runs it.
int main() { return 0; }
