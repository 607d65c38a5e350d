-- The page's view of the testing programme, over the stations' case logs:
-- which positives still wait for their confirmation (a supervisor's
-- "awaiting confirmation"), a person's cases as a reviewer reads them, and
-- the period report's confirmations and device checks. The signatures are
-- the page's; only the bodies change.

-- The tests of the given keys whose positive opened a case that is still
-- open: no confirmation, refusal or cancellation has ended it yet.
CREATE OR REPLACE FUNCTION qervo.page_awaiting_confirmation(
    p_stations text[], p_test_times bigint[], p_subject_ids text[])
RETURNS TABLE (station text, test_time bigint, subject_id text)
LANGUAGE sql STABLE AS $$
    SELECT k.station, k.test_time, k.subject_id
    FROM unnest(p_stations, p_test_times, p_subject_ids) AS k(station, test_time, subject_id)
    WHERE EXISTS (
        SELECT FROM qervo.programme_case c
        WHERE c.station = k.station AND c.subject_id = k.subject_id
          AND c.screening_time = to_timestamp(k.test_time) AND c.outcome = 0)
$$;

-- The words of a case's outcome, as the page and the notices show them.
CREATE FUNCTION qervo.case_outcome_text(p_outcome smallint) RETURNS text
LANGUAGE sql IMMUTABLE AS $$
    SELECT CASE p_outcome
        WHEN 0 THEN 'awaiting confirmation'
        WHEN 1 THEN 'confirmed'
        WHEN 2 THEN 'not confirmed'
        WHEN 3 THEN 'refused'
        WHEN 4 THEN 'late'
        WHEN 5 THEN 'cancelled: device check failed'
        ELSE 'unknown' END
$$;

-- The cases of one person, newest first: the state in words, and the
-- detail a reviewer reads (the case's number, its device, both readings
-- with their times, the window, and the remarks).
CREATE OR REPLACE FUNCTION qervo.page_person_cases(p_subject_id text)
RETURNS TABLE (opened_at timestamptz, station text, state text, detail text)
LANGUAGE sql STABLE AS $$
    SELECT c.screening_time, c.station, qervo.case_outcome_text(c.outcome),
           concat_ws('; ',
               'case ' || c.case_number,
               nullif('device ' || c.device, 'device '),
               'screening ' || c.screening_reading,
               'confirmation by ' || to_char(c.window_ends, 'YYYY-MM-DD HH24:MI:SS'),
               CASE WHEN c.confirmation_time IS NOT NULL THEN
                   'confirmation ' || c.confirmation_reading || ' at '
                   || to_char(c.confirmation_time, 'YYYY-MM-DD HH24:MI:SS') END,
               nullif(c.remarks, ''))
    FROM qervo.programme_case c
    WHERE c.subject_id = p_subject_id
    ORDER BY c.screening_time DESC
    LIMIT 1000
$$;

-- Confirmation tests of a period, per day (the session's time zone, the
-- site's) and station, and how many of them confirmed the screening.
CREATE OR REPLACE FUNCTION qervo.page_report_confirmations(p_from timestamptz, p_to timestamptz)
RETURNS TABLE (day text, station text, confirmations bigint, confirmed_positive bigint)
LANGUAGE sql STABLE AS $$
    SELECT to_char(e.event_time, 'YYYY-MM-DD'), e.station, count(*),
           count(*) FILTER (WHERE e.outcome = 1)
    FROM qervo.case_entry e
    WHERE e.kind = 2 AND e.event_time >= p_from AND e.event_time < p_to
    GROUP BY 1, 2
$$;

-- Checks of the analyzers against a reference within a period.
CREATE OR REPLACE FUNCTION qervo.page_report_device_checks(p_from timestamptz, p_to timestamptz)
RETURNS TABLE (checked_at timestamptz, station text, device text, outcome text)
LANGUAGE sql STABLE AS $$
    SELECT e.event_time, e.station, e.device,
           CASE WHEN e.positive THEN 'passed' ELSE 'failed' END
    FROM qervo.case_entry e
    WHERE e.kind = 5 AND e.event_time >= p_from AND e.event_time < p_to
$$;
