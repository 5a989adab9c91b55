/* The least a process can be: it starts and ends. Linked statically
   (empty_static), and linked against the script engine's library
   (empty_linked); the start-up benchmark measures the whole Pellucid process
   against both. */
int main(void) { return 0; }
