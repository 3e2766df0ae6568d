/* A do-nothing Windows program that carries a settings block resource, so the
   installer command's resource walk is tested on what windres and the linker
   really produce. */
int main(void) { return 0; }
