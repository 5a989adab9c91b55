/* The least a process can be: linked statically, it starts and ends. The
   start-up benchmark measures the whole Pellucid process against it. */
int main(void) { return 0; }
