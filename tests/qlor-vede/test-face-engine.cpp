// The face engine wrapper over the SDK stand-in: set-up, parameters, key colour file, catalogue, frame processing,
// class registry and makeup nodes.

#include "engine-fixture.hpp"
#include "camera-ds.hpp"
#include "frame-processing.hpp"
#include "log-capture.hpp"
#include "source-qlor-vede.hpp"

#include <fstream>
#include <sstream>
#include <thread>

using vedetest::EngineTest;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps line ends as they are stored, so tests can compare the exact text and write a
// file back unchanged. A file that can't be opened gives an empty string.
std::string ReadText(const fs::path &path)
{
	std::ifstream in(path, std::ios::binary);
	std::stringstream text;
	text << in.rdbuf();
	return text.str();
}

} // namespace

TEST_F(EngineTest, InitLoadsModelsAndDefaultItemsOnce)
{
	Nama &nama = StartEngine();
	EXPECT_TRUE(engineReady);
	EXPECT_TRUE(fu_standin::SetupDone());
	EXPECT_GT(nama.beautyItem, 0);
	EXPECT_GT(nama.makeupItem, 0);
	EXPECT_GT(nama.bodySlimItem, 0);
	EXPECT_GT(nama.greenScreenItem, 0);
	EXPECT_GT(nama.fxaaItem, 0);
	EXPECT_EQ(fu_standin::Param(nama.bodySlimItem, "Debug"), 0.0);
	EXPECT_EQ(fu_standin::MaxFaces(), 4);
	ASSERT_TRUE(nama.controller);
	EXPECT_EQ(nama.controller->renderList.size(), 2u);
	EXPECT_EQ(fu_standin::SceneItems(nama.controller->scene), std::vector<int>{nama.controller->configItem});

	// A second set-up while ready tears down and loads nothing.
	const int items = fu_standin::LiveItemCount();
	// Init returns true here although engineReady ends up false, so its result alone does not say
	// that the engine can render. The unchanged item count shows that this call made no second set
	// of items.
	EXPECT_TRUE(nama.Init());
	EXPECT_FALSE(engineReady);
	EXPECT_EQ(CountCalls("fuOnDeviceLost"), 1);
	EXPECT_EQ(fu_standin::LiveItemCount(), items);
}

// Each case removes one file and leaves the others in place, so the logged message tells at which
// step Init gave up. No later step may run: the controller stays unset in all five cases.
TEST_F(EngineTest, InitStopsAtTheFirstMissingFile)
{
	struct Case {
		const char *missing;
		const char *message;
		bool beautyLoaded;
	};
	// The cases split around the beauty item. A missing tongue, hair or gesture model stops Init
	// before that item is made; missing makeup or fx data stops it afterwards, with the beauty
	// item already held.
	const Case cases[] = {
		{"graphics/tongue.bundle", "Error: fail load tongue model:", false},
		{"model/ai_hairseg.bundle", "Error: fail load hair seg model", false},
		{"model/ai_hand_processor_pc.bundle", "Error: fail load gesture model", false},
		{"graphics/face_makeup.bundle", "load face makeup data failed.", true},
		{"graphics/fxaa.bundle", "load fx data failed.", true},
	};
	for (const Case &c : cases) {
		SCOPED_TRACE(c.missing);
		const fs::path file = resources.assets() / c.missing;
		// The bytes are kept before the file is removed and written back at the end of the pass,
		// so the next case again lacks a single file. The checks in between are EXPECTs because an
		// ASSERT would leave the loop before the file is restored.
		const std::string bytes = ReadText(file);
		fs::remove(file);
		vedetest::LogCapture log;
		// The cases share one test body, so the recorded SDK state and the two global flags are
		// put back by hand before each new wrapper.
		fu_standin::Reset();
		engineReady = false;
		engineEnabled = true;
		Nama nama;
		EXPECT_FALSE(nama.Init());
		EXPECT_TRUE(log.Contains(c.message));
		EXPECT_FALSE(engineReady);
		EXPECT_EQ(nama.beautyItem > 0, c.beautyLoaded);
		EXPECT_FALSE(nama.controller);
		vedetest::WriteFile(file, bytes);
	}
}

TEST_F(EngineTest, BeautyValuesReachTheBeautyItem)
{
	Nama &nama = StartEngine();
	// The settings use a scale of 100 and the SDK parameters have scales of their own. A blur of
	// 70 becomes 70 / 100 * 6 = 4.2, and a colour level of 30 becomes 0.3.
	const float skin[8] = {70, 30, 30, 20, 0, 0, 0, 0};
	std::copy(skin, skin + 8, skinValues);
	std::fill(shapeValues, shapeValues + 21, 0.0f);
	// Two-sided shape values are moved up by 50 before they are divided: -20 gives (-20 + 50) /
	// 100 = 0.3 for the chin, and 0 gives 0.5, the middle. One-sided values are just divided, so
	// 40 gives 0.4 for the eyes.
	shapeValues[3] = -20;
	shapeValues[4] = 0;
	shapeValues[1] = 40;
	skinDetect = 1;
	blurTypeIndex = 3;
	greenScreenValues[0] = 50;
	greenScreenValues[1] = 30;
	greenScreenValues[2] = 66;
	nama.UpdateGreenScreen();
	nama.UpdateBeauty();

	const int b = nama.beautyItem;
	EXPECT_DOUBLE_EQ(*fu_standin::Param(b, "blur_level"), 4.2);
	// The expected value is divided in float and then widened, as a plain 0.3 differs from the
	// widened float by more than EXPECT_DOUBLE_EQ accepts.
	EXPECT_DOUBLE_EQ(*fu_standin::Param(b, "color_level_mode2"), (double)(30 / 100.0f));
	EXPECT_DOUBLE_EQ(*fu_standin::Param(b, "intensity_chin"), (double)(30 / 100.0f));
	EXPECT_DOUBLE_EQ(*fu_standin::Param(b, "intensity_forehead_mode2"), 0.5);
	EXPECT_DOUBLE_EQ(*fu_standin::Param(b, "eye_enlarging_mode3"), (double)(40 / 100.0f));
	// The shift by 50 must not be written back to the settings array. If it were, the next
	// UpdateBeauty would start from 30 instead of -20 and send 0.8.
	EXPECT_EQ(shapeValues[3], -20.0f);
	EXPECT_EQ(fu_standin::Param(b, "skin_detect"), 1.0);
	EXPECT_EQ(fu_standin::Param(b, "blur_type"), 3.0);
	EXPECT_EQ(fu_standin::Param(b, "face_shape_level"), 1.0);
	EXPECT_DOUBLE_EQ(*fu_standin::Param(b, "filter_level"), (double)0.4f);
	const int g = nama.greenScreenItem;
	// The green screen values are plain hundredths: 50, 30 and 66 arrive as 0.5, 0.3 and 0.66.
	EXPECT_DOUBLE_EQ(*fu_standin::Param(g, "chroma_thres"), (double)0.5f);
	EXPECT_DOUBLE_EQ(*fu_standin::Param(g, "chroma_thres_T"), (double)0.3f);
	EXPECT_DOUBLE_EQ(*fu_standin::Param(g, "alpha_L"), (double)0.66f);

	// Blur type table, and the filter level left alone while a light makeup is applied.
	const std::pair<int, int> blurTypes[] = {{0, 2}, {1, 0}, {2, 1}, {3, 3}, {7, 0}, {-1, 0}};
	// The index in the settings is not the number the SDK gets: 0, 1 and 2 become 2, 0 and 1,
	// while 3 stays 3. Indexes outside the table, tried here with 7 and -1, fall back to 0.
	for (const auto &t : blurTypes) {
		blurTypeIndex = t.first;
		nama.UpdateBeauty();
		EXPECT_EQ(fu_standin::Param(b, "blur_type"), (double)t.second) << t.first;
	}
	// A value other than the usual 0.4 is planted directly, so an UpdateBeauty that wrote the
	// filter level in spite of the light makeup would be noticed.
	fuItemSetParamd(b, "filter_level", 0.8);
	lightMakeupActive = true;
	nama.UpdateBeauty();
	EXPECT_EQ(fu_standin::Param(b, "filter_level"), 0.8);
}

TEST_F(EngineTest, NothingIsSentBeforeTheBeautyItemExists)
{
	// Init is not called, so the wrapper has no items. The three methods have to notice that
	// themselves, since they may be called before set-up is done.
	Nama nama;
	engineEnabled = true;
	nama.UpdateBeauty();
	nama.ApplyDefaultFilter();
	nama.UpdateGreenScreen();
	EXPECT_TRUE(fu_standin::Calls().empty());
}

TEST_F(EngineTest, KeyColourFileIsRewrittenByEveryWrapper)
{
	{
		// The empty scope ends the wrapper's life at once. The file is written on destruction, so
		// it has to be read after the brace.
		Nama nama;
	}
	EXPECT_EQ(ReadText(resources.assets() / "colorConfig.json"), "{\n    \"colors\": []\n}\n");
	{
		Nama nama;
		// The colours are added after construction and still reach the file. Only red, green and
		// blue are stored: the alpha values 255 and 78 do not appear in the expected text.
		nama.keyColorHistory.push_back({0, 255, 0, 255});
		nama.keyColorHistory.push_back({12, 34, 56, 78});
	}
	EXPECT_EQ(ReadText(resources.assets() / "colorConfig.json"),
		  "{\n    \"colors\": [\n        [\n            0,\n            255,\n            0\n        ],\n"
		  "        [\n            12,\n            34,\n            56\n        ]\n    ]\n}\n");

	// No folder is made for it.
	resourceRoot = (resources.root / "missing").string() + "/";
	{
		Nama nama;
	}
	EXPECT_FALSE(fs::exists(resources.root / "missing"));
}

TEST_F(EngineTest, CatalogueListsBundlesPerCategory)
{
	// Paths are formed by plain joining, so resourceRoot has to end with a slash.
	EXPECT_EQ(MakeupBundlePath(), resourceRoot + "assets/graphics/face_makeup.bundle");
	EXPECT_EQ(CategoryFolder(2), resourceRoot + "assets/items/ItemSticker");
	EXPECT_EQ(CategoryFolder(0), resourceRoot + "assets/Avatars/");
	// A category outside the table gives an empty path instead of an error, on both sides of the
	// range.
	EXPECT_EQ(CategoryFolder(15), "");
	EXPECT_EQ(CategoryFolder(-1), "");

	// The extension is matched without regard to case, while the name is listed as it is spelt on
	// disk.
	vedetest::WriteFile(resources.assets() / "items/ItemSticker/upper.BUNDLE", "x");
	FillCatalogue();
	// The lists are numbered one below the categories here: stickers are category 2 and fill list
	// 1. They are sorted before comparing because a directory scan promises no order.
	std::vector<std::string> stickers = categoryBundles[1];
	std::sort(stickers.begin(), stickers.end());
	EXPECT_EQ(stickers, (std::vector<std::string>{"plain.bundle", "sticker.bundle", "upper.BUNDLE"}));
	EXPECT_TRUE(categoryBundles[0].empty());
	EXPECT_TRUE(categoryBundles[14].empty());

	// A missing folder is scanned again later; a filled list is not.
	vedetest::WriteFile(resources.assets() / "items/Animoji/cat.bundle", "x");
	// This file arrives after the sticker list was filled, so it stays out and the count remains
	// 3. The Animoji list was still empty and is therefore read again.
	vedetest::WriteFile(resources.assets() / "items/ItemSticker/late.bundle", "x");
	FillCatalogue();
	EXPECT_EQ(categoryBundles[0], std::vector<std::string>{"cat.bundle"});
	EXPECT_EQ(categoryBundles[1].size(), 3u);
}

TEST_F(EngineTest, WholeFileReaders)
{
	// The two readers disagree on an empty file: ReadWholeFile succeeds with an empty buffer,
	// ReadWholeFileStream reports failure. Exchanging one for the other changes what a caller sees
	// for such a file.
	const fs::path empty = resources.root / "empty.bin";
	vedetest::WriteFile(empty, "");
	const std::string long_text(123, 'q');
	vedetest::WriteFile(resources.root / "long.bin", long_text);
	std::vector<char> buffer;
	EXPECT_TRUE(ReadWholeFile(empty.string(), buffer));
	EXPECT_TRUE(buffer.empty());
	EXPECT_FALSE(ReadWholeFileStream(empty.string(), buffer));
	EXPECT_FALSE(ReadWholeFile((resources.root / "none").string(), buffer));
	EXPECT_FALSE(ReadWholeFileStream((resources.root / "none").string(), buffer));
	ASSERT_TRUE(ReadWholeFile((resources.root / "long.bin").string(), buffer));
	EXPECT_EQ(std::string(buffer.begin(), buffer.end()), long_text);
	// The buffer still holds the 123 bytes of the read before. Getting the same 123 back shows
	// that the reader replaces the content and does not append.
	ASSERT_TRUE(ReadWholeFileStream((resources.root / "long.bin").string(), buffer));
	EXPECT_EQ(std::string(buffer.begin(), buffer.end()), long_text);
}

TEST_F(EngineTest, FramesKeepTheirChannelsAndGoOutOpaque)
{
	StartEngine();
	CCameraDS &camera = CameraInstance();
	FrameHolder holder;
	cv::Mat output;
	{
		// latestFrame is touched under frameLock, the lock that guards it against the capture
		// side. With no picture and frameArrived off, ProcessFrame must leave output empty.
		std::lock_guard<std::mutex> guard(camera.frameLock);
		camera.latestFrame.release();
	}
	camera.frameArrived = false;
	ProcessFrame(holder, cv::Mat(), output);
	EXPECT_TRUE(output.empty());

	{
		std::lock_guard<std::mutex> guard(camera.frameLock);
		// Mat takes rows before columns, so this picture is 6 wide and 4 high, and the alpha of 7
		// must leave as 255. Distinct blue and red values would reveal swapped channels.
		camera.latestFrame = cv::Mat(4, 6, CV_8UC4, cv::Scalar(200, 50, 10, 7)); // blue 200, red 10
	}
	camera.frameArrived = true;
	ProcessFrame(holder, cv::Mat(), output);
	ASSERT_EQ(output.size(), cv::Size(6, 4));
	EXPECT_EQ(output.at<cv::Vec4b>(2, 3), cv::Vec4b(200, 50, 10, 255));
	// The output shares its pixels with the holder's work image and is no copy, so writing to one
	// changes the other.
	EXPECT_EQ(output.data, holder.workImage.data);
	// ProcessFrame finds the camera through shared state and not through an argument, so the flag
	// is cleared again for whatever runs next.
	camera.frameArrived = false;
}

TEST_F(EngineTest, RenderWithoutARenderContextIsReported)
{
	Nama &nama = StartEngine();
	fuStandinDestroyContext();
	vedetest::LogCapture log;
	cv::Mat image(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 4));
	// Without a context Render must log the problem and return with the picture untouched, its
	// alpha of 4 included.
	nama.Render(image);
	EXPECT_TRUE(log.Contains("render context"));
	EXPECT_EQ(image.at<cv::Vec4b>(0, 0), cv::Vec4b(1, 2, 3, 4));
}

TEST_F(EngineTest, ALongSessionKeepsOnlyTheLatestCalls)
{
	// Every frame records its calls: a live of some hours must not grow the log by them.
	Nama &nama = StartEngine();
	cv::Mat image(8, 8, CV_8UC4, cv::Scalar(1, 2, 3, 4));
	// Each Render records at least one call, so three times the limit is sure to overflow the log.
	// It must then hold exactly the limit and end with the newest call, which means that the
	// oldest ones are dropped.
	for (int frame = 0; frame < 3 * int(fu_standin::kMaxRecordedCalls); frame++)
		nama.Render(image);
	const std::vector<fu_standin::Call> calls = fu_standin::Calls();
	EXPECT_EQ(calls.size(), fu_standin::kMaxRecordedCalls);
	ASSERT_FALSE(calls.empty());
	EXPECT_EQ(calls.back().call, "fuRender");
}

TEST(ClassRegistry, MakeupClassesRegisterInOrderWithTheirBases)
{
	const char *const names[] = {"ISharedObject", "CMBasePage", "CMEyeBrow",    "CMEyeShadow",
				     "CMEyeLash",     "CMEyeLiner", "CMFoundation", "CMHighLight",
				     "CMBlush",       "CMContour",  "CMLip",        "CMEyePupil"};
	// Ids count from 1 in order of registration, so moving a class or adding one in between
	// changes the expected numbers. The first two records are bases without a create function; the
	// ten after them derive from CMBasePage.
	for (int i = 0; i < 12; i++) {
		ClassRecord *record = ClassRegistry::Find(names[i]);
		ASSERT_NE(record, nullptr) << names[i];
		EXPECT_EQ(record->id, i + 1) << names[i];
		EXPECT_EQ(record->base,
			  i == 0 ? nullptr : ClassRegistry::Find(i == 1 ? "ISharedObject" : "CMBasePage"));
		EXPECT_EQ((bool)record->create, i >= 2) << names[i];
	}
	EXPECT_EQ(ClassRegistry::Find("CMLipstick"), nullptr);
	EXPECT_EQ(ClassRegistry::PendingCount(), 0u);

	// create hands out a raw pointer that the caller owns, hence the shared_ptr around it at once.
	std::shared_ptr<ISharedObject> lip(ClassRegistry::Find("CMLip")->create());
	EXPECT_EQ(lip->OwnClassRecord(), ClassRegistry::Find("CMLip"));
	static_cast<CMLip *>(lip.get())->selected = 2;
	lip->text = "copied";
	auto copy = ClassRegistry::Find("CMLip")->clone(lip);
	ASSERT_TRUE(copy);
	EXPECT_EQ(copy->text, "copied");
	EXPECT_EQ(static_cast<CMLip *>(copy.get())->selected, 2);
	// Cloning through the record of another class gives null and not a wrongly typed copy.
	EXPECT_EQ(ClassRegistry::Find("CMBlush")->clone(lip), nullptr);
}

TEST(ClassRegistry, ALateBaseIsLinkedWhenItRegisters)
{
	// The registry keeps pointers to the records, as Find shows below, so they are static and
	// outlive this test.
	static ClassRecord child, base, again;
	// TestBase is unknown at this point, so the child is kept as pending with a null base.
	ClassRegistry::Register(&child, "TestChild", "TestBase", nullptr, nullptr);
	EXPECT_EQ(child.base, nullptr);
	EXPECT_EQ(ClassRegistry::PendingCount(), 1u);
	// A record that names itself as its base is a root. It does not wait for itself, so the
	// pending count drops to 0 once the child is linked.
	ClassRegistry::Register(&base, "TestBase", "TestBase", nullptr, nullptr);
	EXPECT_EQ(child.base, &base);
	EXPECT_EQ(ClassRegistry::PendingCount(), 0u);
	// Registering a name again is allowed: Find then returns the newer record, which gets the next
	// id.
	ClassRegistry::Register(&again, "TestBase", "TestBase", nullptr, nullptr);
	EXPECT_EQ(ClassRegistry::Find("TestBase"), &again);
	EXPECT_EQ(again.id, base.id + 1);
}

TEST_F(EngineTest, MakeupNodeConfigurationsAndParameters)
{
	rapidjson::Document doc;
	// Numbers are taken in fours, one colour each: eight make a bag of two colours and four a bag
	// of one. The list of three and the string are skipped, which leaves two bags.
	doc.Parse(R"([{"bundle":"a.bundle","name":"A","colors":[[1,0,0,1,0,1,0,1],[0.5,0.5,0.5,1],[1,0,0],"x"]},
		     {"icon":"i.png"}])");
	auto create = [](const char *name) {
		return std::shared_ptr<ISharedObject>(ClassRegistry::Find(name)->create());
	};
	auto shadow = std::static_pointer_cast<CMListNode>(create("CMEyeShadow"));
	ASSERT_TRUE(shadow->LoadConfig(doc));
	ASSERT_EQ(shadow->configs.size(), 2u);
	const auto &bags = shadow->configs[0]->colors;
	ASSERT_EQ(bags.size(), 2u);
	EXPECT_EQ(bags[0]->colors, (std::vector<gui_tool::Color>{{255, 0, 0, 255}, {0, 255, 0, 255}}));
	// Components are scaled by 255 and cut off, not rounded: 0.5 * 255 = 127.5 becomes 127.
	EXPECT_EQ(bags[1]->colors, (std::vector<gui_tool::Color>{{127, 127, 127, 255}}));
	EXPECT_EQ(shadow->configs[1]->icon, "i.png");

	rapidjson::Document noBag;
	noBag.Parse(R"([{"bundle":"a.bundle","colors":[[1,0,0]]}])");
	EXPECT_FALSE(create("CMBlush")->OwnClassRecord() == nullptr);
	// Here the single colour list is too short, so no bag remains and loading fails. An item with
	// no colours key at all, like the second one above, is accepted.
	EXPECT_FALSE(std::static_pointer_cast<CMListNode>(create("CMBlush"))->LoadConfig(noBag));

	rapidjson::Document lipDoc;
	lipDoc.Parse(R"([{"bundle":"l.bundle","type":2,"colors":[[1,0,0,1],[0,0,1,1]]},{"name":"b"},
			 {"colors":[[0,1,0,1]]}])");
	auto lip = std::static_pointer_cast<CMLip>(create("CMLip"));
	ASSERT_TRUE(lip->LoadConfig(lipDoc));
	ASSERT_EQ(lip->configs.size(), 3u);
	// Lip items share one configuration: each of the three positions points to the same object,
	// which holds three entries. Its colours stay at two bags, so the third item's colour adds
	// none.
	EXPECT_EQ(lip->configs[0], lip->configs[2]);
	EXPECT_EQ(lip->configs[0]->entries.size(), 3u);
	EXPECT_EQ(lip->configs[0]->entries[0].type, 2);
	EXPECT_EQ(lip->configs[0]->colors.size(), 2u);

	Nama &nama = StartEngine();
	shadow->SetEngine(&nama);
	auto three = std::make_shared<tagColorBag>(gui_tool::Color{255, 0, 0, 255}, gui_tool::Color{0, 255, 0, 255},
						   gui_tool::Color{0, 0, 255, 255});
	shadow->ApplyColor(three);
	std::vector<std::string> names;
	for (const auto &c : fu_standin::Calls())
		if (c.call == "fuItemSetParamdv")
			names.push_back(c.name);
	// The first colour goes to the plain parameter name, the following ones to the same name with
	// 2 and 3 added. Components are sent from 0 to 1, so blue 255 arrives as 1.
	EXPECT_EQ(names, (std::vector<std::string>{"makeup_eye_color", "makeup_eye_color2", "makeup_eye_color3"}));
	EXPECT_EQ(fu_standin::ParamVector(nama.makeupItem, "makeup_eye_color3"), (std::vector<double>{0, 0, 1, 1}));

	shadow->intensity = 35;
	shadow->ApplyIntensity();
	EXPECT_EQ(*fu_standin::Param(nama.makeupItem, "makeup_intensity_eye"), (double)(35 / 100.0f));
	lip->SetEngine(&nama);
	lip->ApplyIntensity();
	// The lip intensity was not set in this test, so the default is sent, which is full strength.
	EXPECT_EQ(*fu_standin::Param(nama.makeupItem, "makeup_intensity_lip"), 1.0);
	lip->Reset();
	EXPECT_EQ(lip->selected, -1);
}

TEST_F(EngineTest, KeyColourIsGreenAfterEveryStartAndMakeupClears)
{
	// Two odd colours are planted first, to show that PrepareKeyColor replaces the whole bag by
	// one opaque green and does not add to it.
	keyColor = tagColorBag(gui_tool::Color{1, 2, 3, 4}, gui_tool::Color{5, 6, 7, 8});
	PrepareKeyColor();
	EXPECT_EQ(keyColor.colors, (std::vector<gui_tool::Color>{{0, 255, 0, 255}}));

	ClearMakeup(nullptr);
	EXPECT_TRUE(fu_standin::Calls().empty());
	Nama &nama = StartEngine();
	ClearMakeup(&nama);
	EXPECT_EQ(fu_standin::Param(nama.makeupItem, "is_two_color"), 0.0);
	EXPECT_EQ(fu_standin::Param(nama.makeupItem, "is_clear_makeup"), 1.0);
	// An engine without a makeup item is treated like no engine. The log is emptied first because
	// the earlier calls would hide whether ClearMakeup sent something.
	nama.makeupItem = 0;
	fu_standin::ClearCalls();
	ClearMakeup(&nama);
	EXPECT_TRUE(fu_standin::Calls().empty());
}

TEST_F(EngineTest, AWorkerWhoseEngineSetUpFailedStillDestroysTheItemsItMade)
{
	// The beauty item loads, then the missing makeup data fails the set-up: the engine is not ready.
	fs::remove(resources.assets() / "graphics/face_makeup.bundle");
	QlorVedeSource::Instance instance(nullptr);
	instance.resourcePath = resources.root.string();
	instance.stop = false;
	// The worker uses instance by reference, so it has to be joined before instance goes out of
	// scope.
	std::thread worker([&] { WorkerMain(&instance); });
	bool made = false;
	// Waits up to 500 * 10 ms = 5 s for the first item. Stopping earlier could end the worker
	// before it made anything, and the final count of 0 would then prove nothing.
	for (int i = 0; i < 500 && !made; i++) {
		made = fu_standin::LiveItemCount() > 0;
		if (!made)
			std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	instance.stop = true;
	// The join comes before the ASSERT because an early return with the thread still joinable
	// would end the whole test program.
	worker.join();
	ASSERT_TRUE(made) << "the worker made no item before it stopped";
	EXPECT_FALSE(engineReady);
	EXPECT_EQ(fu_standin::LiveItemCount(), 0);
}
