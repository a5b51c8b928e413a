/* The functions a door idle at its menu runs on every spinner step, together
 * in front of the rest of the code, so that a wake-up touches few pages of it
 * (a thousand idle nodes each wake 25 times a second with cold caches).
 * Written by bench/tools/idle_text.py from a callgrind run; a name that is
 * gone only means that function keeps its usual place. */
SECTIONS
{
  .text.idle :
  {
    *(.text._Z10linkWritevRK6LinkFdPK5ioveci)
    *(.text._Z10wordDigitstPc)
    *(.text._Z11videoMemoryv)
    *(.text._Z12keyAvailablev)
    *(.text._Z13consoleGotoXYii)
    *(.text._Z13fossilCarrierv)
    *(.text._Z13runtimeEndingv)
    *(.text._Z13spinnerGetKeyh)
    *(.text._Z13terminalStartv)
    *(.text._Z15clockWaitForKeyj)
    *(.text._Z15fossilCharReadyv)
    *(.text._Z15linkPortPushOutR8LinkPort)
    *(.text._Z15linkPortReadyInR8LinkPorts)
    *(.text._Z15runtimeSignalFdv)
    *(.text._Z15writePipedBytesPKci)
    *(.text._Z16clockMonotonicMsv)
    *(.text._Z16emulateAnsiBytesPKci)
    *(.text._Z16fossilWriteBytesPKci)
    *(.text._Z16linkPortReadyOutR8LinkPorts)
    *(.text._Z16pumpInputWaitingv)
    *(.text._Z16releaseTimeSlicev)
    *(.text._Z16updateStatusLinev)
    *(.text._Z16vdsoClockGettimeiP8timespec)
    *(.text._Z17linkPortPrepareInR8LinkPortP6pollfdPi)
    *(.text._Z18clockLastPumpEndMsv)
    *(.text._Z18consoleMarkChangedv)
    *(.text._Z18idleMemoryGiveBackv)
    *(.text._Z18keyboardKeyPressedv)
    *(.text._Z18linkPortPrepareOutR8LinkPortP6pollfdPi)
    *(.text._Z20consoleDrawPrintablePKcm)
    *(.text._Z21clockMonotonicSecondsv)
    *(.text._Z21multiplexReleaseSlicev)
    *(.text._Z23runtimeCheckTerminationv)
    *(.text._Z5int14R10FossilRegs)
    *(.text._Z6gotoXYhh)
    *(.text._Z7drawRunIXadL_ZL9printablecEEEmPKcm)
    *(.text._Z8pumpWaitib)
    *(.text._Z9pollRoundILi5EEviRK13WaitCondition)
    *(.text._ZL10keyWaitingPv)
    *(.text._ZL10prepareOutPvP6pollfdPi)
    *(.text._ZL10statusBitsRK8LinkPort)
    *(.text._ZL10waitRoundsibRK13WaitCondition)
    *(.text._ZL11delayRoundsjb)
    *(.text._ZL11flushInlinev)
    *(.text._ZL12releaseSlicev)
    *(.text._ZL7readyInPvs)
    *(.text._ZL8findPortt)
    *(.text._ZL8readyOutPvs)
    *(.text._ZL9flushHookv)
    *(.text._ZL9int14SlowR10FossilRegs)
    *(.text._ZL9prepareInPvP6pollfdPi)
  }
}
INSERT BEFORE .text;
