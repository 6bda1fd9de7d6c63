#pragma once
// A process's state in struct proc_bsdinfo's pbi_status.
#define SIDL 1
#define SRUN 2
#define SSLEEP 3
#define SSTOP 4
#define SZOMB 5
