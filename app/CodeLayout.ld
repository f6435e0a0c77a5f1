/* SPDX-License-Identifier: MIT */
/* Around the code a panel runs (ProgramCode.order, window/WindowCode.order), so that it lies in
   as few 64 KiB pieces as it can: the start-up and call stubs, which every process runs, just
   before it rather than at the far end; the unwinding tables, which a service reads only when
   something throws, after all the code rather than between the read-only data and it. */
SECTIONS {
  .init : { KEEP(*(SORT_NONE(.init))) }
  .fini : { KEEP(*(SORT_NONE(.fini))) }
  .plt : { *(.plt) }
} INSERT BEFORE .text;
SECTIONS {
  .gcc_except_table : { *(.gcc_except_table .gcc_except_table.*) }
  .eh_frame_hdr : { *(.eh_frame_hdr) }
  .eh_frame : { KEEP(*(.eh_frame)) }
} INSERT AFTER .text;
