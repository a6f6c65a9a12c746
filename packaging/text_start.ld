/* The program's start-up stubs and the calls into shared libraries (.init, .plt, .fini)
   ahead of its code rather than after it: a waiting node runs them, and with them first
   they share the 64 KiB windows of the functions laid out by text_order.txt instead of
   mapping a window of their own at the far end of the text. An addition to the linker's
   own layout (INSERT), used with lld beside the ordering list. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .plt : { *(.plt) *(.iplt) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
} INSERT BEFORE .text;
