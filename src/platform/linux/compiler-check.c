/* The program whose object the compiler-tools check links (see CompilerTools.cpp). */
int main(void) {
    return 0;
}
