-- The tests of every station, partitioned by month of their test time (UTC),
-- the roles that reach them and the one door a station stores through.
CREATE SCHEMA IF NOT EXISTS qervo;

DO $$
BEGIN
    -- Stations log in as roles of their own, members of qervo_station; the
    -- results service and anyone who reads results are members of qervo_viewer.
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qervo_station') THEN
        CREATE ROLE qervo_station NOLOGIN;
    END IF;
    IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'qervo_viewer') THEN
        CREATE ROLE qervo_viewer NOLOGIN;
    END IF;
END $$;

REVOKE ALL ON SCHEMA qervo FROM PUBLIC;
GRANT USAGE ON SCHEMA qervo TO qervo_station, qervo_viewer;

-- Which login role may store as which station.
CREATE TABLE qervo.station (
    name text PRIMARY KEY CHECK (length(name) BETWEEN 1 AND 64),
    role_name name NOT NULL
);

-- Arrival order: a station sends its tests in the order of its data file, so
-- its newest arrival is where it stands.
CREATE SEQUENCE qervo.test_arrival;

CREATE TABLE qervo.test (
    station text NOT NULL,
    test_time timestamptz NOT NULL,
    subject_id text NOT NULL,
    subject_name text NOT NULL,
    mode smallint NOT NULL,       -- 0 Fast (verdict), 1 Normal (value)
    verdict smallint NOT NULL,    -- Fast: 0 PASS, 1 FAIL
    unit_code smallint NOT NULL,  -- Normal: 0 %BAC .. 5 ug/100mL
    low_threshold real NOT NULL,
    high_threshold real NOT NULL,
    value real NOT NULL,
    photo_flag boolean NOT NULL,
    photo bytea,                  -- the JPEG, when the station had one
    arrival bigint NOT NULL DEFAULT nextval('qervo.test_arrival'),
    received_at timestamptz NOT NULL DEFAULT now(),
    PRIMARY KEY (station, test_time, subject_id)
) PARTITION BY RANGE (test_time);

-- The page's filters: newest first over everything, by station and period, by ID.
CREATE INDEX test_time_idx ON qervo.test (test_time DESC);
CREATE INDEX test_station_time_idx ON qervo.test (station, test_time DESC);
CREATE INDEX test_subject_time_idx ON qervo.test (subject_id, test_time DESC);
-- Where a station stands, and what arrived since the page last looked.
CREATE INDEX test_station_arrival_idx ON qervo.test (station, arrival DESC);
CREATE INDEX test_arrival_idx ON qervo.test (arrival);

GRANT SELECT ON qervo.test, qervo.station TO qervo_viewer;

-- The month partition that holds `at`, made when missing. Partitions are
-- named test_yYYYYmMM after their month in UTC.
CREATE FUNCTION qervo.ensure_month(at timestamptz) RETURNS text
LANGUAGE plpgsql SET search_path = pg_catalog, qervo SET TimeZone = 'UTC' AS $$
DECLARE
    first timestamptz := date_trunc('month', at);
    part text := to_char(first, '"test_y"YYYY"m"MM');
BEGIN
    IF to_regclass('qervo.' || part) IS NULL THEN
        -- Stations storing into a new month at once wait for one another here.
        PERFORM pg_advisory_xact_lock(hashtext('qervo.ensure_month'));
        IF to_regclass('qervo.' || part) IS NULL THEN
            EXECUTE format('CREATE TABLE qervo.%I PARTITION OF qervo.test FOR VALUES FROM (%L) TO (%L)',
                           part, first, first + interval '1 month');
        END IF;
    END IF;
    RETURN part;
END $$;
REVOKE ALL ON FUNCTION qervo.ensure_month(timestamptz) FROM PUBLIC;

-- Raises unless the session's login role stores as `station`.
CREATE FUNCTION qervo.check_station(p_station text) RETURNS void
LANGUAGE plpgsql SET search_path = pg_catalog, qervo AS $$
BEGIN
    IF NOT EXISTS (SELECT FROM qervo.station WHERE name = p_station AND role_name = session_user) THEN
        RAISE EXCEPTION 'permission denied: role % may not store as station %', session_user, p_station
            USING ERRCODE = 'insufficient_privilege';
    END IF;
END $$;
REVOKE ALL ON FUNCTION qervo.check_station(text) FROM PUBLIC;

-- A station's one way in: stores a test once, whatever the number of sends.
-- True when it was new.
CREATE FUNCTION qervo.store_test(
    p_station text, p_test_time bigint, p_subject_id text, p_subject_name text,
    p_mode smallint, p_verdict smallint, p_unit_code smallint,
    p_low_threshold real, p_high_threshold real, p_value real,
    p_photo_flag boolean, p_photo bytea) RETURNS boolean
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
DECLARE
    at timestamptz := to_timestamp(p_test_time);
BEGIN
    PERFORM qervo.check_station(p_station);
    PERFORM qervo.ensure_month(at);
    INSERT INTO qervo.test (station, test_time, subject_id, subject_name, mode, verdict, unit_code,
                            low_threshold, high_threshold, value, photo_flag, photo)
    VALUES (p_station, at, p_subject_id, p_subject_name, p_mode, p_verdict, p_unit_code,
            p_low_threshold, p_high_threshold, p_value, p_photo_flag, p_photo)
    ON CONFLICT DO NOTHING;
    IF FOUND THEN
        PERFORM pg_notify('qervo_test', p_station);
    END IF;
    RETURN FOUND;
END $$;
REVOKE ALL ON FUNCTION qervo.store_test(text, bigint, text, text, smallint, smallint, smallint,
                                        real, real, real, boolean, bytea) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.store_test(text, bigint, text, text, smallint, smallint, smallint,
                                           real, real, real, boolean, bytea) TO qervo_station;

-- The test time (seconds since 1970) and subject ID of the station's newest
-- arrival: all a station may read back. No row when it has sent nothing.
CREATE FUNCTION qervo.station_last_test(p_station text)
RETURNS TABLE (test_time bigint, subject_id text)
LANGUAGE plpgsql SECURITY DEFINER SET search_path = pg_catalog, qervo AS $$
BEGIN
    PERFORM qervo.check_station(p_station);
    RETURN QUERY
        SELECT extract(epoch FROM t.test_time)::bigint, t.subject_id
        FROM qervo.test t WHERE t.station = p_station
        ORDER BY t.arrival DESC LIMIT 1;
END $$;
REVOKE ALL ON FUNCTION qervo.station_last_test(text) FROM PUBLIC;
GRANT EXECUTE ON FUNCTION qervo.station_last_test(text) TO qervo_station;

-- Retention: drops the month partitions that end on or before `cutoff`.
-- Returns the dropped partitions' names.
CREATE FUNCTION qervo.drop_months_before(cutoff timestamptz) RETURNS SETOF text
LANGUAGE plpgsql SET search_path = pg_catalog, qervo SET TimeZone = 'UTC' AS $$
DECLARE
    part record;
BEGIN
    FOR part IN
        SELECT c.relname
        FROM pg_inherits i
        JOIN pg_class c ON c.oid = i.inhrelid
        WHERE i.inhparent = 'qervo.test'::regclass
          AND c.relname ~ '^test_y[0-9]{4}m[0-9]{2}$'
          AND make_timestamptz(substr(c.relname, 7, 4)::int, substr(c.relname, 12, 2)::int, 1, 0, 0, 0)
              + interval '1 month' <= cutoff
        ORDER BY c.relname
    LOOP
        EXECUTE format('DROP TABLE qervo.%I', part.relname);
        RETURN NEXT part.relname;
    END LOOP;
END $$;
REVOKE ALL ON FUNCTION qervo.drop_months_before(timestamptz) FROM PUBLIC;
