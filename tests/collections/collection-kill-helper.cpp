/* Helper of the kill-during-save checks.
 *   collection-kill-helper save FILE SOURCES   writes a collection of SOURCES sources to FILE over and over through
 *                                               the safe writer (as the main window saves), printing "saved" after
 *                                               each write, until killed
 *   collection-kill-helper check FILE SOURCES  exit 0 when FILE (or its ".bak") loads as a complete collection */

#include <zoz-data.h>
#include <util/bmem.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

static zoz_data_t *BuildCollection(int sources, int round)
{
	zoz_data_t *collection = zoz_data_create();
	zoz_data_set_string(collection, "name", "Kill Test");
	zoz_data_set_int(collection, "round", round);
	zoz_data_array_t *array = zoz_data_array_create();
	for (int i = 0; i < sources; i++) {
		zoz_data_t *source = zoz_data_create();
		zoz_data_t *settings = zoz_data_create();
		std::string name = "Source " + std::to_string(i);
		zoz_data_set_string(source, "name", name.c_str());
		zoz_data_set_string(source, "id", "color_source");
		zoz_data_set_int(settings, "color", 0xff000000 + i);
		zoz_data_set_string(settings, "text", "a fairly long setting text to make every source take some room");
		zoz_data_set_obj(source, "settings", settings);
		zoz_data_array_push_back(array, source);
		zoz_data_release(settings);
		zoz_data_release(source);
	}
	zoz_data_set_array(collection, "sources", array);
	zoz_data_array_release(array);
	return collection;
}

static bool Complete(zoz_data_t *data, int sources)
{
	zoz_data_array_t *array = data ? zoz_data_get_array(data, "sources") : nullptr;
	bool complete = array && (int)zoz_data_array_count(array) == sources;
	zoz_data_array_release(array);
	return complete;
}

int main(int argc, char **argv)
{
	if (argc != 4)
		return 2;
	const char *file = argv[2];
	int sources = atoi(argv[3]);

	if (strcmp(argv[1], "save") == 0) {
		for (int round = 0;; round++) {
			zoz_data_t *collection = BuildCollection(sources, round);
			if (!zoz_data_save_json_pretty_safe(collection, file, "tmp", "bak"))
				return 3;
			zoz_data_release(collection);
			printf("saved\n");
			fflush(stdout);
		}
	}

	if (strcmp(argv[1], "check") == 0) {
		zoz_data_t *data = zoz_data_create_from_json_file_safe(file, "bak");
		bool complete = Complete(data, sources);
		zoz_data_release(data);
		return complete ? 0 : 1;
	}
	return 2;
}
