/* Stand-in for the C++ run-time: only its version definitions matter to the probe. */

__attribute__((visibility("default"))) int tavix_probe_stub(void);

int tavix_probe_stub(void)
{
	return 0;
}
