"""A kill at an exact step of a program: its main thread is followed system call by system call
(ptrace, as strace does) and killed with SIGKILL as soon as a rename to a given path has
succeeded, before it can take one more step. Linux on x86-64; the tests run as root, who may
trace any process."""

import ctypes
import os
import platform
import signal
import time

from .waits import Hopeless

PTRACE_SYSCALL = 24
PTRACE_GETREGS = 12
PTRACE_SEIZE = 0x4206
PTRACE_INTERRUPT = 0x4207
PTRACE_O_TRACESYSGOOD = 1
PTRACE_EVENT_STOP = 128
WALL = 0x40000000

# System call numbers of x86-64, with the argument registers that hold the new name.
RENAMES = {82: "rsi", 264: "r10", 316: "r10"}   # rename, renameat, renameat2
# What rax holds at the entry of a system call (-ENOSYS), where a stop at its exit holds the result.
ENTRY = 2 ** 64 - 38


class Registers(ctypes.Structure):
    _fields_ = [(name, ctypes.c_ulonglong) for name in (
        "r15", "r14", "r13", "r12", "rbp", "rbx", "r11", "r10", "r9", "r8", "rax", "rcx", "rdx", "rsi", "rdi",
        "orig_rax", "rip", "cs", "eflags", "rsp", "ss", "fs_base", "gs_base", "ds", "es", "fs", "gs")]


def supported():
    return platform.machine() == "x86_64"


def _libc():
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p]
    libc.ptrace.restype = ctypes.c_long
    return libc


def _string(pid, address):
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as mem:
        mem.seek(address)
        return os.fsdecode(mem.read(4096).split(b"\0", 1)[0])


def kill_after_rename(pid, target, timeout):
    """Follows the process `pid` until its main thread has renamed something to `target` (an
    absolute path), then kills it at once with SIGKILL and reaps it. Raises Hopeless when the
    process ends first, AssertionError when `timeout` seconds pass without that rename."""
    libc = _libc()

    def ptrace(request, data=0):
        if libc.ptrace(request, pid, None, ctypes.c_void_p(data)) != 0:
            raise OSError(ctypes.get_errno(), "ptrace(%d) on %d: %s" % (request, pid, os.strerror(ctypes.get_errno())))

    ptrace(PTRACE_SEIZE, PTRACE_O_TRACESYSGOOD)
    ptrace(PTRACE_INTERRUPT)
    deadline = time.monotonic() + timeout
    renaming, deliver = None, 0
    _, status = os.waitpid(pid, WALL)
    while True:
        if os.WIFEXITED(status) or os.WIFSIGNALED(status):
            raise Hopeless("process %d ended before it renamed anything to %s" % (pid, target))
        stop = os.WSTOPSIG(status)
        if stop == signal.SIGTRAP | 0x80:
            regs = Registers()
            ptrace(PTRACE_GETREGS, ctypes.addressof(regs))
            if regs.rax == ENTRY:
                register = RENAMES.get(regs.orig_rax)
                renaming = _string(pid, getattr(regs, register)) if register else None
            elif renaming == target and regs.orig_rax in RENAMES and regs.rax == 0:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, WALL)
                return
            deliver = 0
        elif status >> 16 == PTRACE_EVENT_STOP:
            deliver = 0
        else:
            deliver = stop   # a signal for the program: it gets it as it would have
        if time.monotonic() > deadline:
            raise AssertionError("process %d renamed nothing to %s within %.0f s" % (pid, target, timeout))
        ptrace(PTRACE_SYSCALL, deliver)
        _, status = os.waitpid(pid, WALL)
