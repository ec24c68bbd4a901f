#pragma once

/* Process priority classes mapped to nice values. */

/* The nice value of a priority class name ("High" -10, "AboveNormal" -5, "Normal" 0, "BelowNormal" 5, "Idle" 19;
 * exact, case-sensitive); false for NULL or any other text. */
bool ProcessPriorityNiceValue(const char *name, int &niceValue);

/* Sets this process's priority from a class name; other names change nothing. Returns whether it was set (raising
 * the priority needs privileges: a refusal is logged once). */
bool ApplyProcessPriority(const char *name);
