// The load configuration of every DLL and program of the MSVC-ABI build: the
// static runtime's part that the hardening flags need (cmake/
// VyxHLRBuildFlags.cmake), linked with the rest of VyxMsvcRuntime.cpp.
//
// The loader reads the image's load configuration directory, which the linker
// points at the symbol _load_config_used:
//
//  - SecurityCookie: the address of the /GS cookie. A loader (Windows, and Wine
//    alike) replaces a cookie that still holds the default value with a random
//    one before any code of the image runs, so that each module gets its own;
//  - the Control Flow Guard fields (/guard:cf): the two function pointers that
//    the compiler calls before or for each indirect call, and the tables and
//    flags that the linker computes and publishes as the absolute symbols
//    __guard_*. A loader that enforces the guard replaces both pointers with
//    its own check; until then (or where it does not, as under Wine) they hold
//    the defaults below, which check nothing.
//
// The layout is the PE32+ IMAGE_LOAD_CONFIG_DIRECTORY64 up to the EH
// continuation table, 0x118 bytes: the size the loader reads fields up to.
// MinGW-w64's headers declare an older, shorter form, and a 32-bit field
// holding an absolute symbol (GuardFlags) has no constant initialiser in C++,
// so the directory is written in assembly.

__asm__(R"(
  .section .00cfg,"dr"
  .p2align 3
  .globl __guard_check_icall_fptr
__guard_check_icall_fptr:
  .quad vyxMsvcGuardCheckDefault
  .globl __guard_dispatch_icall_fptr
__guard_dispatch_icall_fptr:
  .quad vyxMsvcGuardDispatchDefault

  .text
  .p2align 4
# The check's default: the target (in rcx) is let through.
vyxMsvcGuardCheckDefault:
  ret
  .p2align 4
# The dispatch's default: a jump to the target (in rax), its arguments untouched.
vyxMsvcGuardDispatchDefault:
  jmp *%rax

  .section .rdata,"dr"
  .p2align 3
  .globl _load_config_used
_load_config_used:
  .long 0x118                        # Size
  .long 0                            # TimeDateStamp
  .short 0, 0                        # MajorVersion, MinorVersion
  .long 0, 0, 0                      # GlobalFlagsClear, GlobalFlagsSet, CriticalSectionDefaultTimeout
  .quad 0, 0, 0, 0, 0, 0             # DeCommit*Threshold, LockPrefixTable, MaximumAllocationSize, VirtualMemoryThreshold, ProcessAffinityMask
  .long 0                            # ProcessHeapFlags
  .short 0, 0                        # CSDVersion, DependentLoadFlags
  .quad 0                            # EditList
  .quad __security_cookie            # SecurityCookie
  .quad 0, 0                         # SEHandlerTable, SEHandlerCount (32-bit images only)
  .quad __guard_check_icall_fptr     # GuardCFCheckFunctionPointer
  .quad __guard_dispatch_icall_fptr  # GuardCFDispatchFunctionPointer
  .quad __guard_fids_table           # GuardCFFunctionTable
  .quad __guard_fids_count           # GuardCFFunctionCount
  .long __guard_flags                # GuardFlags
  .short 0, 0                        # CodeIntegrity: Flags, Catalog
  .long 0, 0                         # CodeIntegrity: CatalogOffset, Reserved
  .quad __guard_iat_table            # GuardAddressTakenIatEntryTable
  .quad __guard_iat_count            # GuardAddressTakenIatEntryCount
  .quad __guard_longjmp_table        # GuardLongJumpTargetTable
  .quad __guard_longjmp_count        # GuardLongJumpTargetCount
  .quad 0, 0                         # DynamicValueRelocTable, CHPEMetadataPointer
  .quad 0, 0                         # GuardRFFailureRoutine, GuardRFFailureRoutineFunctionPointer
  .long 0                            # DynamicValueRelocTableOffset
  .short 0, 0                        # DynamicValueRelocTableSection, Reserved2
  .quad 0                            # GuardRFVerifyStackPointerFunctionPointer
  .long 0, 0                         # HotPatchTableOffset, Reserved3
  .quad 0, 0                         # EnclaveConfigurationPointer, VolatileMetadataPointer
  .quad __guard_eh_cont_table        # GuardEHContinuationTable
  .quad __guard_eh_cont_count        # GuardEHContinuationCount
)");
