package vizodozu.camera;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.nio.file.Files;
import java.nio.file.Path;
import java.util.List;
import java.util.Set;
import java.util.TreeSet;

import com.google.gson.JsonObject;
import com.google.gson.JsonParser;

import org.junit.jupiter.api.Test;

/**
 * The simulator's folder: what it writes into the data file, and that the
 * simulated SDK takes it at the next open (one library per JVM, so every case
 * opens the camera from the same copy).
 */
class SimulatorFolderTest {
    private static final Path STAGE = Path.of(System.getProperty("vz.stage"));
    private static final Path SCRATCH = Path.of(System.getProperty("vz.scratch"));
    private static final int CODE = 0x80230011;

    private static JsonObject data(SimulatorFolder folder) throws Exception {
        return JsonParser.parseString(Files.readString(folder.dataFile())).getAsJsonObject();
    }

    @Test
    void copiesTheStageAndWritesModelSeedAndFaultsKeepingTheRest() throws Exception {
        SimulatorFolder folder = SimulatorFolder.copyToNewFolder(STAGE, SCRATCH, "SimulatorFolder-");
        Set<String> staged = new TreeSet<>(), copied = new TreeSet<>();
        try (var files = Files.list(STAGE)) { files.forEach(f -> staged.add(f.getFileName().toString())); }
        try (var files = Files.list(folder.path())) { files.forEach(f -> copied.add(f.getFileName().toString())); }
        assertEquals(staged, copied);

        List<String> models = folder.models();
        assertTrue(models.containsAll(List.of("mono12-2048", "mono14-1600", "mono16-512", "color12-p1", "color12-p4")),
                   models.toString());
        JsonObject before = data(folder);

        folder.selectModel("mono14-1600");
        folder.setSeed(77);
        folder.addFault("Kavri_SetROI", CODE);
        folder.addFault("Kavri_ArmCamera", 5, 2);
        folder.addFaultFrom("Kavri_GetROI", -1, 3);
        JsonObject after = data(folder);
        assertEquals("mono14-1600", after.get("model").getAsString());
        JsonObject simulation = after.getAsJsonObject("simulation");
        assertEquals(77, simulation.get("seed").getAsLong());
        assertEquals(JsonParser.parseString("[{\"entryPoint\": \"Kavri_SetROI\", \"code\": \"0x80230011\"},"
                                            + "{\"entryPoint\": \"Kavri_ArmCamera\", \"code\": \"0x00000005\", \"nth\": 2},"
                                            + "{\"entryPoint\": \"Kavri_GetROI\", \"code\": \"0xFFFFFFFF\", \"from\": 3}]"),
                     simulation.get("faults"));
        // Everything else as it was.
        for (String key : List.of("seed", "faults")) {
            simulation.remove(key);
            before.getAsJsonObject("simulation").remove(key);
        }
        after.remove("model");
        before.remove("model");
        assertEquals(before, after);

        folder.clearFaults();
        assertEquals(0, data(folder).getAsJsonObject("simulation").getAsJsonArray("faults").size());
    }

    @Test
    void refusesWhatItCannotWrite() throws Exception {
        SimulatorFolder folder = SimulatorFolder.copyToNewFolder(STAGE, SCRATCH, "SimulatorFolder-");
        String before = Files.readString(folder.dataFile());
        IllegalArgumentException e = assertThrows(IllegalArgumentException.class, () -> folder.selectModel("nonesuch"));
        assertTrue(e.getMessage().contains("color12-p4"), "names the models there are: " + e.getMessage());
        assertThrows(IllegalArgumentException.class, () -> folder.addFault("Kavri_ArmCamera", CODE, 0));
        assertEquals(before, Files.readString(folder.dataFile()), "the data file is unchanged");
        assertThrows(java.io.IOException.class, () -> SimulatorFolder.of(SCRATCH.resolve("no-such-folder")));
        assertThrows(java.io.IOException.class, () -> SimulatorFolder.copyToNewFolder(SCRATCH, SCRATCH, "x-"));
    }

    @Test
    void theSimulatedSdkTakesTheModelAndTheFaultsAtTheNextOpen() throws Exception {
        SimulatorFolder folder = SimulatorFolder.copyToNewFolder(STAGE, SCRATCH, "SimulatorFolder-");
        String path = folder.path().toString();
        folder.selectModel("mono16-512");
        folder.addFault("Kavri_ArmCamera", CODE, 2);
        try (Camera camera = Camera.open(path)) {
            assertEquals(512, camera.describe().maxWidth);
            CameraSettings settings = CameraSettings.forFullSensor(camera.describe());
            camera.setUp(settings);  // the first arm
            CameraException e = assertThrows(CameraException.class, () -> camera.setUp(settings));
            assertEquals(CODE, e.code(), "the second arm");
            camera.setUp(settings);
        }
        folder.clearFaults();
        folder.addFault("Kavri_OpenCamera", CODE);
        CameraException e = assertThrows(CameraException.class, () -> Camera.open(path));
        assertEquals(CODE, e.code());
        folder.clearFaults();
        folder.selectModel("color12-p1");
        try (Camera camera = Camera.open(path)) {
            assertTrue(camera.describe().colourSensor);
            assertEquals(1392, camera.describe().maxWidth);
        }
    }
}
