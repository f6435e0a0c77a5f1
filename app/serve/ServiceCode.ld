/* SPDX-License-Identifier: MIT */
/* The start-up stubs and the call stubs into shared libraries, which every process runs, before
   the program's code rather than after it: next to the service's code (ServiceCode.order), so
   that they do not map a piece of code of their own at the far end. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
