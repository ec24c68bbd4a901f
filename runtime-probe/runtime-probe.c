/*
 * Answers, with its exit code only, whether the installed C++ run-time library
 * defines the version node the studio's C++ parts were built against.
 *
 * It is C and links only the C library so that it still starts where the C++
 * run-time is missing or too old. The library is opened by its soname so the
 * loader's own search (LD_LIBRARY_PATH, cache, default dirs) picks the file;
 * the version definitions are then read from that file's dynamic segment, the
 * same records the loader checks when it binds a versioned symbol.
 */

#define _GNU_SOURCE
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#ifndef PROBE_GLIBCXX_NEED
#error "PROBE_GLIBCXX_NEED must name the GLIBCXX version node this build needs"
#endif

#define RUNTIME_LIBRARY "libstdc++.so.6"
#define EXIT_RUNTIME_OK 0
#define EXIT_RUNTIME_TOO_OLD 126

#if __SIZEOF_POINTER__ == 8
#define NATIVE_CLASS ELFCLASS64
#else
#define NATIVE_CLASS ELFCLASS32
#endif

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
#define NATIVE_DATA ELFDATA2LSB
#else
#define NATIVE_DATA ELFDATA2MSB
#endif

typedef ElfW(Ehdr) elf_ehdr;
typedef ElfW(Phdr) elf_phdr;
typedef ElfW(Dyn) elf_dyn;
typedef ElfW(Verdef) elf_verdef;
typedef ElfW(Verdaux) elf_verdaux;

/* Far more than any real library has; only stops a corrupt chain from looping for long. */
#define MAX_VERDEFS 65536

struct elf_file {
	int fd;
	uint64_t size;
	elf_ehdr ehdr;
};

static bool read_at(const struct elf_file *f, uint64_t offset, void *buf, size_t len)
{
	if (offset > f->size || len > f->size - offset)
		return false;

	uint8_t *out = buf;
	while (len > 0) {
		ssize_t got = pread(f->fd, out, len, (off_t)offset);
		if (got <= 0)
			return false;
		out += got;
		offset += (uint64_t)got;
		len -= (size_t)got;
	}
	return true;
}

static bool read_phdr(const struct elf_file *f, unsigned idx, elf_phdr *ph)
{
	uint64_t off = (uint64_t)f->ehdr.e_phoff + (uint64_t)idx * sizeof(*ph);
	return read_at(f, off, ph, sizeof(*ph));
}

/* The dynamic entries hold link-time addresses; the loadable segments say where those bytes sit in the file. */
static bool vaddr_to_offset(const struct elf_file *f, uint64_t vaddr, uint64_t len, uint64_t *offset)
{
	for (unsigned i = 0; i < f->ehdr.e_phnum; i++) {
		elf_phdr ph;
		if (!read_phdr(f, i, &ph))
			return false;
		if (ph.p_type != PT_LOAD || vaddr < ph.p_vaddr)
			continue;

		uint64_t rel = vaddr - ph.p_vaddr;
		if (rel > ph.p_filesz || len > ph.p_filesz - rel)
			continue;
		*offset = ph.p_offset + rel;
		return true;
	}
	return false;
}

static bool open_elf(struct elf_file *f, const char *path)
{
	struct stat st;

	f->fd = open(path, O_RDONLY | O_CLOEXEC);
	if (f->fd < 0)
		return false;
	if (fstat(f->fd, &st) != 0 || st.st_size <= 0)
		return false;
	f->size = (uint64_t)st.st_size;

	if (!read_at(f, 0, &f->ehdr, sizeof(f->ehdr)))
		return false;

	const unsigned char *id = f->ehdr.e_ident;
	if (memcmp(id, ELFMAG, SELFMAG) != 0 || id[EI_CLASS] != NATIVE_CLASS || id[EI_DATA] != NATIVE_DATA)
		return false;
	/* PN_XNUM would move the count into section 0; no shared library needs that many headers. */
	if (f->ehdr.e_phentsize != sizeof(elf_phdr) || f->ehdr.e_phnum == 0 || f->ehdr.e_phnum == PN_XNUM)
		return false;
	return true;
}

struct version_tables {
	uint64_t strtab;
	uint64_t strsz;
	uint64_t verdef;
	uint64_t verdefnum;
};

static bool read_dynamic(const struct elf_file *f, struct version_tables *vt)
{
	bool have_strtab = false, have_strsz = false, have_verdef = false;
	elf_phdr dyn_ph;
	unsigned i;

	for (i = 0; i < f->ehdr.e_phnum; i++) {
		if (!read_phdr(f, i, &dyn_ph))
			return false;
		if (dyn_ph.p_type == PT_DYNAMIC)
			break;
	}
	if (i == f->ehdr.e_phnum)
		return false;

	memset(vt, 0, sizeof(*vt));
	for (uint64_t pos = 0; pos + sizeof(elf_dyn) <= dyn_ph.p_filesz; pos += sizeof(elf_dyn)) {
		elf_dyn d;
		if (!read_at(f, dyn_ph.p_offset + pos, &d, sizeof(d)))
			return false;
		if (d.d_tag == DT_NULL)
			break;

		switch (d.d_tag) {
		case DT_STRTAB:
			vt->strtab = d.d_un.d_ptr;
			have_strtab = true;
			break;
		case DT_STRSZ:
			vt->strsz = d.d_un.d_val;
			have_strsz = true;
			break;
		case DT_VERDEF:
			vt->verdef = d.d_un.d_ptr;
			have_verdef = true;
			break;
		case DT_VERDEFNUM:
			vt->verdefnum = d.d_un.d_val;
			break;
		}
	}
	return have_strtab && have_strsz && have_verdef && vt->verdefnum > 0;
}

static bool defines_version(const struct elf_file *f, const char *wanted)
{
	struct version_tables vt;
	uint64_t str_off, def_off;
	size_t wanted_len = strlen(wanted) + 1;
	char name[sizeof(PROBE_GLIBCXX_NEED)];

	if (wanted_len > sizeof(name))
		return false;
	if (!read_dynamic(f, &vt))
		return false;
	if (!vaddr_to_offset(f, vt.strtab, vt.strsz, &str_off))
		return false;
	if (!vaddr_to_offset(f, vt.verdef, sizeof(elf_verdef), &def_off))
		return false;

	uint64_t count = vt.verdefnum < MAX_VERDEFS ? vt.verdefnum : MAX_VERDEFS;
	for (uint64_t n = 0; n < count; n++) {
		elf_verdef vd;
		elf_verdaux aux;

		if (!read_at(f, def_off, &vd, sizeof(vd)) || vd.vd_version != VER_DEF_CURRENT)
			return false;

		/* The base entry names the file itself; the first aux record names the node, the others its parents. */
		if (!(vd.vd_flags & VER_FLG_BASE) && vd.vd_cnt > 0) {
			if (!read_at(f, def_off + vd.vd_aux, &aux, sizeof(aux)))
				return false;
			if (aux.vda_name < vt.strsz && wanted_len <= vt.strsz - aux.vda_name &&
			    read_at(f, str_off + aux.vda_name, name, wanted_len) &&
			    memcmp(name, wanted, wanted_len) == 0)
				return true;
		}

		if (vd.vd_next == 0)
			break;
		def_off += vd.vd_next;
	}
	return false;
}

static bool runtime_too_old(void)
{
	struct link_map *map = NULL;
	struct elf_file f = {.fd = -1};
	bool ok;

	void *lib = dlopen(RUNTIME_LIBRARY, RTLD_LAZY | RTLD_LOCAL);
	if (!lib)
		return true;
	if (dlinfo(lib, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name)
		return true;

	ok = open_elf(&f, map->l_name) && defines_version(&f, PROBE_GLIBCXX_NEED);
	if (f.fd >= 0)
		close(f.fd);
	return !ok;
}

int main(void)
{
	/* Leave at once so that no destructor of the library under test gets to run. */
	_exit(runtime_too_old() ? EXIT_RUNTIME_TOO_OLD : EXIT_RUNTIME_OK);
}
