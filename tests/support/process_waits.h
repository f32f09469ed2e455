#pragma once

// Where a hung program waits, as the kernel sees it: for a server that did
// not come up in time, the record that tells a slow start from one stuck in
// the kernel (a lock, a file system, a child it waits for).

#include <string>

#include <sys/types.h>

namespace ks::test {

// For every process below `ancestor` (its children, theirs, and so on, as
// /proc/<pid>/task/*/children lists them): its pid, name, state, wchan and
// kernel stack (/proc/<pid>/stack, readable by root only; otherwise why not
// is said in its place). One block a process, each line indented; "no
// process below <ancestor>" when there is none.
std::string DescribeWaitsBelow(pid_t ancestor);

}  // namespace ks::test
