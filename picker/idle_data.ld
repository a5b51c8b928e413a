/* The one buffer marked IDLE_NEXT (the open ports) straight after .bss and
 * ahead of the IDLE_COLD buffers: the first port's state and the start of
 * its transmit ring, which each spinner step writes, end the pages of state
 * that every wake-up touches instead of taking a page of their own. */
SECTIONS
{
  .lbss.next : { *(.lbss.next) }
}
INSERT BEFORE .lbss;
